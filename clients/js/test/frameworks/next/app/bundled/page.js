// A Server Component that imports the package's file by its path, which
// serverExternalPackages does not cover: the server bundles it, as it bundles
// the package by name without that line, and load() says what to do.
import * as kdauth from '../../node_modules/@tarnwave/kdauth/index.js';
import { serverReport } from '../../report.js';

export const dynamic = 'force-dynamic';

export default async function Page() {
  return <pre id="report">{JSON.stringify(await serverReport(kdauth))}</pre>;
}
