'use strict';
// The rows of demo.test.js's table on the demonstration's other parts: its server's watcher or
// its server ended.
require('./demo.test.js');
