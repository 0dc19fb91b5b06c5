// A Server Component, rendered for each request: the report in the page.
import * as kdauth from '@tarnwave/kdauth';
import { serverReport } from '../report.js';

export const dynamic = 'force-dynamic';

export default async function Page() {
  return <pre id="report">{JSON.stringify(await serverReport(kdauth))}</pre>;
}
