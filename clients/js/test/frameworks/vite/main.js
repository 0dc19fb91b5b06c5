// Vite's dev server: the package as the dev server serves it, in the page
// and in a Worker started as Vite documents it.
import { load } from '@tarnwave/kdauth';
import { run } from './run.js';

run(() => load(), () => new Worker(new URL('./main.js', import.meta.url), { type: 'module' }));
