import { defineConfig } from 'vitest/config';
import preact from '@preact/preset-vite';

// One stylesheet, one script and the logo under assets/: the executable carries dist/ as it is.
export default defineConfig({
  plugins: [preact()],
  base: './',
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    cssCodeSplit: false,
  },
  test: {
    environment: 'happy-dom',
    include: ['src/**/*.test.ts', 'src/**/*.test.tsx'],
  },
});
