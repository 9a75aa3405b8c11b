// Reads a JSON list of cases from the file named by argv[2] and prints, as JSON, what the
// platform's URL and URLSearchParams make of each. Cases: {"input", "base"?} for URLs,
// {"form"} for application/x-www-form-urlencoded text.
'use strict';
const fs = require('fs');

const cases = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
const answers = cases.map((c) => {
  if (c.form !== undefined) {
    return { pairs: [...new URLSearchParams(c.form)] };
  }
  try {
    const u = c.base === undefined ? new URL(c.input) : new URL(c.input, c.base);
    return {
      href: u.href, protocol: u.protocol, username: u.username, password: u.password,
      host: u.host, hostname: u.hostname, port: u.port, pathname: u.pathname,
      search: u.search, hash: u.hash, origin: u.origin,
    };
  } catch (e) {
    return { failure: true };
  }
});
process.stdout.write(JSON.stringify(answers));
