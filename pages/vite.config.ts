import { resolve } from 'node:path';
import react from '@vitejs/plugin-react';
import { defineConfig } from 'vitest/config';

const page = (name: string) => resolve(import.meta.dirname, name);

// The Notion database ids the build was configured with; stand-ins for tests and builds
// outside CMake.
const notionIds = process.env.TOVELIN_NOTION_IDS_MODULE ?? page('shared/model/notion/devNotionIds.ts');

export default defineConfig({
  plugins: [react()],
  base: '/',
  resolve: { alias: { 'tovelin-notion-ids': notionIds } },
  build: {
    outDir: process.env.TOVELIN_PAGES_OUT ?? 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    rollupOptions: {
      input: {
        main: page('index.html'),
        pet: page('pet.html'),
        quick: page('quick.html'),
        notepad: page('notepad.html'),
        menu: page('menu.html'),
      },
    },
  },
  test: {
    environment: 'jsdom',
    include: ['**/*.test.{ts,tsx}'],
    exclude: ['node_modules/**', 'dist/**'],
    // Rendering tests under jsdom take seconds on a busy machine; a test fails on what it
    // checks, not on how loaded the machine is.
    testTimeout: 30000,
  },
});
