// No setting at all.
export default {};
