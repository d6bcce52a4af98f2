'use strict';
// Required first by the benchmarks that run in a browser: like scripts/lancer.sh and
// scripts/tester.sh, they install what is missing (Debian's packages, then the npm test tools)
// before anything of theirs loads.
const { execFileSync } = require('node:child_process');
const path = require('node:path');

execFileSync('bash', [path.join(__dirname, 'installer.sh'), 'mesures'], { stdio: 'inherit' });
