'use client';
// A client component: every vector in the browser, the report posted to the
// address in ?report=.
import { useEffect, useState } from 'react';
import { load, KdauthError } from '@tarnwave/kdauth';
import { checkVectors } from '../../vectors.js';

async function report() {
  try {
    const kd = await load();
    const file = await (await fetch('/kdauth-vectors.json')).json();
    return { ...checkVectors(kd, file, KdauthError), frame: [kd.version(), kd.abiVersion(), kd.selftest()] };
  } catch (e) {
    return { error: `${e && e.name}: ${e && e.message}\n${e && e.stack}` };
  }
}

export default function Client() {
  const [state, setState] = useState('running');
  useEffect(() => {
    report().then(async (r) => {
      setState(r.error ? 'failed' : 'done');
      const to = new URLSearchParams(location.search).get('report');
      if (to) await fetch(to, { method: 'POST', body: JSON.stringify(r) });
    });
  }, []);
  return <pre id="state">{state}</pre>;
}
