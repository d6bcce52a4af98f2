'use strict';
// The rows of demo.test.js's table on a launch ended while a client starts or runs, its own or
// the one it handed over to.
require('./demo.test.js');
