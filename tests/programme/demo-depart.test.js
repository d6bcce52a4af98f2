'use strict';
// The rows of demo.test.js's table on how a launch starts: a port that is not one, a port taken,
// a free one chosen, the first build.
require('./demo.test.js');
