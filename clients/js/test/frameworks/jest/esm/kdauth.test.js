// Jest with ES modules (node --experimental-vm-modules, as Jest documents):
// import of the package.
import { everyVector } from '../every-vector.js';

test('every vector through import of @tarnwave/kdauth', () => everyVector(expect));
