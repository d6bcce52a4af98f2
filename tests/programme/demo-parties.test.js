'use strict';
// The rows of demo.test.js's table on the demonstration's other parts: its server's watcher or
// its server ended, what may mislead the watcher, another user and the locks.
require('./demo.test.js');
