// esbuild's file loader: the import gives the emitted file's address,
// relative to the page (and to the Worker's script beside it).
import { load } from '@tarnwave/kdauth';
import wasmUrl from '@tarnwave/kdauth/kdauth.wasm';
import { run } from './run.js';

run(() => load(wasmUrl));
