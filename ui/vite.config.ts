import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';
import { lezer } from '@lezer/generator/rollup';
import { fileURLToPath } from 'node:url';
import { noticesPlugin } from '../scripts/third-party-notices.mjs';
import { exceljsWithoutEval, planPageScript } from '../scripts/plan-page-plugins.mjs';
import { drawioViewerPlugin } from '../scripts/drawio-viewer.mjs';
import { languageListWithoutMarkdownLoad } from '../scripts/language-list-plugin.mjs';
import { RENDERER_PATH, rendererDocument } from './diagram/rendererDocument';

const root = fileURLToPath(new URL('.', import.meta.url));

export default defineConfig({
  root,
  base: '/',
  // Icons and pictures the program reads by name from the page files.
  publicDir: 'assets/public',
  // The notices of what ships are written from the finished bundle.
  plugins: [
    react(),
    // Grammar files (ui/editor/json.grammar) are compiled to parsers here, for the
    // build and the tests alike.
    lezer(),
    noticesPlugin(),
    planPageScript(),
    exceljsWithoutEval(),
    languageListWithoutMarkdownLoad(),
    drawioViewerPlugin({ path: RENDERER_PATH, text: rendererDocument() }),
  ],
  // The Outlook reader's text coder needs Node's Buffer; the page gives it the
  // platform's coders instead.
  resolve: { alias: { 'iconv-lite': fileURLToPath(new URL('./email/iconvShim.ts', import.meta.url)) } },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    target: 'es2022',
    // The page is served from memory; inline nothing, so the content policy can
    // stay at "self" for scripts.
    assetsInlineLimit: 0,
    chunkSizeWarningLimit: 4096,
    // The exports draw their diagrams in a frame of their own page, thrown away after
    // each export.
    rollupOptions: {
      input: {
        main: fileURLToPath(new URL('./index.html', import.meta.url)),
        'mermaid-frame': fileURLToPath(new URL('./mermaid-frame.html', import.meta.url)),
        'export-view': fileURLToPath(new URL('./export-view.html', import.meta.url)),
      },
    },
  },
  // Workers have no document: the entity decoder that Markdown parsing uses takes its
  // table form there, not the form that decodes through a DOM element.
  worker: {
    plugins: () => [
      {
        name: 'worker-entity-decoder',
        enforce: 'pre' as const,
        resolveId(id: string) {
          if (id !== 'decode-named-character-reference') return null;
          return fileURLToPath(new URL('../node_modules/decode-named-character-reference/index.js', import.meta.url));
        },
      },
    ],
  },
  server: { port: 1420, strictPort: true },
  test: {
    environment: 'jsdom',
    // A few tests replay long edit sequences; a busy two-core machine needs the room.
    testTimeout: 30000,
    include: ['**/*.test.ts', '**/*.test.tsx'],
    setupFiles: ['./workspace/test-support/setup.ts'],
    exclude: ['dist/**', 'node_modules/**'],
  },
});
