// Every vector through the package on the server: the vector file is read
// from the project's folder.
import { readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { checkVectors } from './vectors.js';

export async function serverReport(kdauth) {
  try {
    const kd = await kdauth.load();
    const file = JSON.parse(await readFile(join(process.cwd(), 'kdauth-vectors.json'), 'utf8'));
    return { ...checkVectors(kd, file, kdauth.KdauthError), frame: [kd.version(), kd.abiVersion(), kd.selftest()] };
  } catch (e) {
    return { error: `${e && e.name}: ${e && e.message}\n${e && e.stack}` };
  }
}
