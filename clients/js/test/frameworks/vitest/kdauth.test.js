// Vitest as it comes (no configuration): import of the package.
import { expect, test } from 'vitest';
import { everyVector } from './every-vector.js';

test('every vector through import of @tarnwave/kdauth', () => everyVector(expect));
