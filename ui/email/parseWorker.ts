// Reads an e-mail off the page's thread, so a large message never stops the page
// from painting. One request per worker: {url, path} (the worker reads the file
// itself) or {bytes, path} in, {message, sha256} or {error} out.
import { answerRequest, type EmailRequest } from './workerRequest';

self.onmessage = async (e: MessageEvent<EmailRequest>) => {
  const { answer, transfer } = await answerRequest(e.data);
  (self as unknown as Worker).postMessage(answer, transfer);
};
