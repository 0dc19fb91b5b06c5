// The page and its Worker, as every bundle of the bundler test runs them:
// the same script is the page's and the Worker's. Each checks every vector
// through the package it was bundled with; the page starts the Worker from
// its own script, waits for the Worker's report and posts both to /result.
import { KdauthError } from '@tarnwave/kdauth';
import { checkVectors } from './vectors.js';

async function report(open) {
  const kd = await open();
  const file = await (await fetch('/kdauth-vectors.json')).json();
  return { ...checkVectors(kd, file, KdauthError), frame: [kd.version(), kd.abiVersion(), kd.selftest()] };
}

async function attempt(open) {
  try {
    return await report(open);
  } catch (e) {
    return { error: `${e && e.name}: ${e && e.message}\n${e && e.stack}` };
  }
}

/** Runs the checks with the instance that `open()` gives. */
export async function run(open) {
  if (typeof document === 'undefined') {
    self.postMessage(await attempt(open));
    return;
  }
  const page = await attempt(open);
  const script = document.querySelector('script[src]');
  const worker = await new Promise((resolve) => {
    const w = new Worker(script.src, { type: script.type === 'module' ? 'module' : 'classic' });
    w.onmessage = (e) => resolve(e.data);
    w.onerror = (e) => resolve({ error: `Worker: ${e.message}` });
  });
  await fetch('/result', { method: 'POST', body: JSON.stringify({ page, worker }) });
}
