// Opening an e-mail file for the view: its size from the file's status first, then a
// worker reads the file by its address, parses it and fingerprints it, and hands back
// the message with its large buffers moved, not copied.
import { readFileBytes, statFile } from '../documents/documents';
import { isExtPath } from '../mobile/external';
import { assetUrl } from '../shell/asset';
import { MAX_EMAIL_BYTES, fileFingerprint, tooLargeMessage, type EmailMessage } from './model';
import { readEmail } from './readEmail';
import type { EmailAnswer, EmailRequest } from './workerRequest';

export interface LoadedEmail {
  message: EmailMessage;
  sha256: string;
}


function startWorker(): Worker {
  return new Worker(new URL('./parseWorker.ts', import.meta.url), { type: 'module' });
}

function aborted(): Error {
  return new DOMException('The e-mail is no longer wanted.', 'AbortError');
}

/** One request in its own worker, which ends with the answer or when `signal` aborts. */
function inWorker(request: EmailRequest, signal?: AbortSignal): Promise<LoadedEmail> {
  if (signal?.aborted) return Promise.reject(aborted());
  const worker = startWorker();
  return new Promise((resolve, reject) => {
    const done = () => {
      worker.terminate();
      signal?.removeEventListener('abort', onAbort);
    };
    const onAbort = () => {
      done();
      reject(aborted());
    };
    signal?.addEventListener('abort', onAbort);
    worker.onmessage = (e: MessageEvent<EmailAnswer>) => {
      done();
      if ('message' in e.data) resolve(e.data);
      else reject(new Error(e.data.error || 'Could not read this email'));
    };
    worker.onerror = (e) => {
      done();
      reject(new Error(e.message || 'Could not read this email'));
    };
    if ('bytes' in request) worker.postMessage(request, [request.bytes.buffer as ArrayBuffer]);
    else worker.postMessage(request);
  });
}

/**
 * Reads and parses the message at `path`. A file over the cap is refused from its
 * status before a byte is read. Aborting `signal` ends the worker and rejects.
 */
export async function loadEmail(path: string, signal?: AbortSignal): Promise<LoadedEmail> {
  const stat = await statFile(path);
  if (stat && stat.size > MAX_EMAIL_BYTES) throw new Error(tooLargeMessage(stat.size));
  if (signal?.aborted) throw aborted();
  if (typeof Worker === 'undefined') {
    const bytes = await readFileBytes(path);
    const [message, sha256] = await Promise.all([readEmail(bytes, path), fileFingerprint(bytes)]);
    return { message, sha256 };
  }
  // Files behind a folder bookmark come through the bridge; the worker gets their bytes.
  if (isExtPath(path)) return inWorker({ bytes: await readFileBytes(path), path }, signal);
  return inWorker({ url: assetUrl(path), path }, signal);
}
