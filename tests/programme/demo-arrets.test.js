'use strict';
// The rows of demo.test.js's table on a launch ended after its client has handed over, while a
// server stops, or after a client started by hand.
require('./demo.test.js');
