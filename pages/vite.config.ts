import { resolve } from 'node:path';
import react from '@vitejs/plugin-react';
import { defineConfig, type Plugin } from 'vitest/config';

const page = (name: string) => resolve(import.meta.dirname, name);

// The Notion database ids the build was configured with; stand-ins for tests and builds
// outside CMake.
const notionIds = process.env.TOVELIN_NOTION_IDS_MODULE ?? page('shared/model/notion/devNotionIds.ts');

// The test host's pet page: the shipped one booted through the tests' pins and recorders
// (pet/testHost). It is built on its own, into a folder only the test host embeds, so the
// shipped pages carry none of it.
const testHostPet: Plugin = {
  name: 'tovelin-test-host-pet',
  enforce: 'pre',
  resolveId(id) {
    return id === '/pet/main.tsx' || id === page('pet/main.tsx') ? page('pet/testHost/main.tsx') : null;
  },
};

const shippedPages: Record<string, string> = {
  main: page('index.html'),
  pet: page('pet.html'),
  quick: page('quick.html'),
  notepad: page('notepad.html'),
  menu: page('menu.html'),
};
const testHostPages: Record<string, string> = { pet: page('pet.html') };

export default defineConfig(({ mode }) => ({
  plugins: mode === 'test-host' ? [react(), testHostPet] : [react()],
  base: '/',
  resolve: { alias: { 'tovelin-notion-ids': notionIds } },
  build: {
    outDir: process.env.TOVELIN_PAGES_OUT ?? 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    rollupOptions: {
      input: mode === 'test-host' ? testHostPages : shippedPages,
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
}));
