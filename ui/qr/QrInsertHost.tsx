// Where the frame shows the QR dialog: opened by the toolbar's "QR code", closed by
// its cancel or by an insert or copy that worked.
import { useEffect, useState } from 'react';
import { QrDialog } from './QrDialog';
import { canInsertQr, connectQrDialog, copyQr, insertQr } from './qrInsert';

export function QrInsertHost() {
  const [open, setOpen] = useState<{ insert: boolean } | null>(null);
  useEffect(() => connectQrDialog(() => setOpen({ insert: canInsertQr() })), []);
  if (!open) return null;
  const close = () => setOpen(null);
  return (
    <QrDialog
      onInsert={
        open.insert
          ? (content) => void insertQr(content).then((done) => done && close())
          : undefined
      }
      onCopy={(content) => void copyQr(content).then((done) => done && close())}
      onCancel={close}
    />
  );
}
