// An independent MC client (the npm package mcprotocol, 1E frames over TCP as FX3 Ethernet
// modules speak them) reads from the simulator the values placed with --set.
// Usage: node mcprotocol_interop.js SIMULATOR MODULES_FOLDER [--ascii]
'use strict';
const { spawn } = require('child_process');
const path = require('path');

const [simulator, modules, ascii] = process.argv.slice(2);
const MC = require(path.join(modules, 'node_modules', 'mcprotocol'));

const placed = ['--set', 'D100=1234,-2,3', '--set', 'M16=0x0005', '--set', 'X20=0x0003',
                '--set', 'R2000=77'];
const expected = {
  WORDS: [1234, -2, 3],
  BITS: [true, false, true, false],
  INPUT: true,
  REG: 77,
};
const items = { WORDS: 'D100,3', BITS: 'M16,4', INPUT: 'X020', REG: 'R2000' };

// Bounded, whatever happens.
setTimeout(() => { console.error('timed out'); process.exit(1); }, 20000).unref();

const args = ['--series', 'FX3', '--tcp', '--port', '0', '--lifetime', '25', ...placed];
if (ascii) args.push('--ascii');
if (process.env.INTEROP_VERBOSE) args.push('--verbose');
const sim = spawn(simulator, args, { stdio: ['ignore', 'pipe', 'inherit'] });
let finished = false;
function finish(code) {
  if (finished) return;
  finished = true;
  sim.kill('SIGTERM');
  process.exit(code);
}

let out = '';
sim.stdout.on('data', (chunk) => {
  out += chunk;
  const m = out.match(/listening on 127\.0\.0\.1:(\d+)/);
  if (!m || finished || out.includes('\u0000')) return;
  out += '\u0000';
  const conn = new MC();
  conn.initiateConnection({ port: Number(m[1]), host: '127.0.0.1', ascii: Boolean(ascii) },
    (err) => {
      if (err !== undefined) { console.error('connect:', err); finish(1); return; }
      conn.setTranslationCB((tag) => items[tag]);
      conn.addItems(Object.keys(items));
      conn.readAllItems((bad, values) => {
        const got = JSON.stringify(values, Object.keys(expected));
        const want = JSON.stringify(expected);
        if (bad || got !== want) {
          console.error('read', got, 'expected', want, bad ? '(quality bad)' : '');
          finish(1);
          return;
        }
        console.log('mcprotocol read', got);
        finish(0);
      });
    });
});
sim.on('exit', (code) => { if (!finished) { console.error('simulator exited', code); finish(1); } });
