'use strict';
// The rows of demo.test.js's table on the locks: what may mislead the server's watcher as it
// looks for a client's, and another user at the demonstration's own.
require('./demo.test.js');
