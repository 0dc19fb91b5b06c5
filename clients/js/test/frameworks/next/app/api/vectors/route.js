// A route handler: the report as JSON.
import * as kdauth from '@tarnwave/kdauth';
import { serverReport } from '../../../report.js';

export const dynamic = 'force-dynamic';

export async function GET() {
  return Response.json(await serverReport(kdauth));
}
