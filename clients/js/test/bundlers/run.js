// The page and its Worker, as every bundle of the bundler test runs them:
// the same script is the page's and the Worker's (Parcel and dev servers:
// the Worker is started from new URL(..., import.meta.url)). Each checks every
// vector through the package it was bundled with; the page starts the Worker
// from its own script, waits for the Worker's report and posts both to
// /result, or to the address in the page's ?report= where another server
// serves the page.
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

/** The Worker: the page's own script again. */
function sameScript() {
  const script = document.querySelector('script[src]');
  return new Worker(script.src, { type: script.type === 'module' ? 'module' : 'classic' });
}

/** Runs the checks with the instance that `open()` gives; the page starts
 * its Worker with `worker()`. */
export async function run(open, worker = sameScript) {
  if (typeof document === 'undefined') {
    self.postMessage(await attempt(open));
    return;
  }
  const page = await attempt(open);
  const report = await new Promise((resolve) => {
    const w = worker();
    w.onmessage = (e) => resolve(e.data);
    w.onerror = (e) => resolve({ error: `Worker: ${e.message}` });
  });
  const to = new URLSearchParams(location.search).get('report') ?? '/result';
  await fetch(to, { method: 'POST', body: JSON.stringify({ page, worker: report }) });
}
