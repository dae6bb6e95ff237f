// The export dialogs the frame shows from its state: a failure's "Export failed"
// and the options of a plan export.
import { PlanExportDialog } from '../plan/PlanExportDialog';
import { ExportErrorDialog } from './ExportErrorDialog';
import { runPlanExport, type PlanExportRequest } from './runExport';

export function ExportDialogs(props: {
  exportError: string | null;
  planExport: PlanExportRequest | null;
  onCloseError: () => void;
  onClosePlan: () => void;
}) {
  const request = props.planExport;
  return (
    <>
      {request && (
        <PlanExportDialog
          format={request.format}
          defaultZoom={request.defaultZoom}
          extraColumns={request.extraColumns}
          hidden={request.hidden}
          onExport={(columns, zoom) => {
            props.onClosePlan();
            void runPlanExport(request, columns, zoom);
          }}
          onCancel={props.onClosePlan}
        />
      )}
      {props.exportError !== null && <ExportErrorDialog message={props.exportError} onClose={props.onCloseError} />}
    </>
  );
}
