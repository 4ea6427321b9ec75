import { expect, it } from 'vitest';
import { errorText } from './errors';

it.each([
  ['no folder selected', 'no folder selected'],
  [new Error('open C:\\x: access denied'), 'open C:\\x: access denied'],
  [{ message: 'from a record' }, 'from a record'],
  [42, '42'],
  [null, 'null'],
])('errorText(%j) is %j', (error, text) => {
  expect(errorText(error)).toBe(text);
});
