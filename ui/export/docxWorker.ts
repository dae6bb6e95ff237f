// Builds a note's Word document off the page's thread: {text} in, {needs} out; then
// what the page gathered in, {bytes} or {error} out. The page ends the worker after.
import { documentBuilder, type DocxAnswer, type DocxRequest } from './docxDocument';

const answer = documentBuilder();

self.onmessage = async (e: MessageEvent<DocxRequest>) => {
  const reply: DocxAnswer = await answer(e.data);
  (self as unknown as Worker).postMessage(reply, 'bytes' in reply ? [reply.bytes.buffer] : []);
};
