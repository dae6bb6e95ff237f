// From the bytes of an e-mail file to the model, whichever kind the bytes really are.
import { MAX_EMAIL_BYTES, attachmentBytes, referencedContentIds, tooLargeMessage, type EmailMessage } from './model';
import { parseEml } from './parseEml';
import { parseMsg } from './parseMsg';

const OLE_SIGNATURE = [0xd0, 0xcf, 0x11, 0xe0];

export const NOT_OUTLOOK = 'This .msg file is not an Outlook message.';

export async function readEmail(bytes: Uint8Array, path: string): Promise<EmailMessage> {
  if (bytes.byteLength > MAX_EMAIL_BYTES) throw new Error(tooLargeMessage(bytes.byteLength));
  const outlook = OLE_SIGNATURE.every((b, i) => bytes[i] === b);
  if (!outlook && /\.msg$/i.test(path)) throw new Error(NOT_OUTLOOK);
  const message = outlook ? await parseMsg(bytes) : await parseEml(bytes);
  // Exact ids: "cid:img10" in the body must not hide an unseen "img1" from the list.
  const shown = referencedContentIds(message.html);
  for (const a of message.attachments) {
    if (a.contentId && shown.has(a.contentId.toLowerCase())) {
      a.inline = true;
      // The body shows it at once: decoded here, off the page's thread.
      if (a.encoded) {
        a.content = attachmentBytes(a);
        delete a.encoded;
      }
    }
  }
  return message;
}
