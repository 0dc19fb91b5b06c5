// The bundled kdauth.wasm, found by the package itself.
import { load } from '@tarnwave/kdauth';
import { run } from './run.js';

run(() => load());
