// Where the frame shows the QR dialog: opened by the toolbar's "QR code", closed by
// its cancel or by an insert or copy that worked.
import { lazy, Suspense, useEffect, useState } from 'react';
import { canInsertQr, connectQrDialog, copyQr, insertQr } from './qrInsert';

// The dialog loads when it is first opened.
const QrDialog = lazy(() => import('./QrDialog').then((m) => ({ default: m.QrDialog })));

export function QrInsertHost() {
  const [open, setOpen] = useState<{ insert: boolean } | null>(null);
  useEffect(() => connectQrDialog(() => setOpen({ insert: canInsertQr() })), []);
  if (!open) return null;
  const close = () => setOpen(null);
  return (
    <Suspense fallback={null}>
      <QrDialog
        onInsert={
          open.insert
            ? (content) => void insertQr(content).then((done) => done && close())
            : undefined
        }
        onCopy={(content) => void copyQr(content).then((done) => done && close())}
        onCancel={close}
      />
    </Suspense>
  );
}
