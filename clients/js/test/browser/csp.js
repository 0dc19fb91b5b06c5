// The package on a page whose Content Security Policy allows scripts from
// its own origin only (no inline script): load() and one call, reported.
import { load } from '../../index.js';

let report;
try {
  const kd = await load();
  report = { version: kd.version() };
} catch (e) {
  report = { error: `${e && e.name}: ${e && e.message}` };
}
await fetch('/result', { method: 'POST', body: JSON.stringify(report) });
