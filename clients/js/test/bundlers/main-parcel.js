// Parcel: its Worker bundled from the form it recognises.
import { load } from '@tarnwave/kdauth';
import { run } from './run.js';

run(() => load(), () => new Worker(new URL('./main-parcel.js', import.meta.url), { type: 'module' }));
