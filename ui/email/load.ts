// Opening an e-mail file for the view: its size from the file's status first, then
// its bytes, then the message and fingerprint, read in a worker.
import { readFileBytes, statFile } from '../documents/documents';
import { MAX_EMAIL_BYTES, fileFingerprint, tooLargeMessage, type EmailMessage } from './model';
import { readEmail } from './readEmail';

export interface LoadedEmail {
  message: EmailMessage;
  sha256: string;
}

function startWorker(): Worker {
  return new Worker(new URL('./parseWorker.ts', import.meta.url), { type: 'module' });
}

/** Parses in the given worker (started early, so its code loads while the bytes are read), then ends it. */
function inWorker(worker: Worker, bytes: Uint8Array, path: string): Promise<LoadedEmail> {
  return new Promise((resolve, reject) => {
    const done = () => worker.terminate();
    worker.onmessage = (e: MessageEvent<{ message?: EmailMessage; sha256?: string; error?: string }>) => {
      done();
      if (e.data.message && e.data.sha256) resolve({ message: e.data.message, sha256: e.data.sha256 });
      else reject(new Error(e.data.error ?? 'Could not read this email'));
    };
    worker.onerror = (e) => {
      done();
      reject(new Error(e.message || 'Could not read this email'));
    };
    // The bytes move to the worker rather than being copied.
    worker.postMessage({ bytes, path }, [bytes.buffer as ArrayBuffer]);
  });
}

/** Reads and parses the message; off the page's thread when the platform has workers. */
export async function parseEmailBytes(bytes: Uint8Array, path: string): Promise<LoadedEmail> {
  if (typeof Worker !== 'undefined') return inWorker(startWorker(), bytes, path);
  const [message, sha256] = await Promise.all([readEmail(bytes, path), fileFingerprint(bytes)]);
  return { message, sha256 };
}

export async function loadEmail(path: string): Promise<LoadedEmail> {
  const stat = await statFile(path);
  if (stat && stat.size > MAX_EMAIL_BYTES) throw new Error(tooLargeMessage(stat.size));
  if (typeof Worker === 'undefined') return parseEmailBytes(await readFileBytes(path), path);
  const worker = startWorker();
  let bytes: Uint8Array;
  try {
    bytes = await readFileBytes(path);
  } catch (e) {
    worker.terminate();
    throw e;
  }
  return inWorker(worker, bytes, path);
}
