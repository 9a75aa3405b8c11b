// A suite's steps: each named, timed and printed as it passes or fails. The names of the steps
// passed are added to `results`; a failure is printed, named in `results.failed` and thrown on.
export function stepper(results) {
  return async (name, fn) => {
    const started = Date.now();
    try {
      await fn();
      results.push(name);
      console.log(`ok   ${name} (${Date.now() - started} ms)`);
    } catch (error) {
      console.log(`FAIL ${name}: ${error.stack || error}`);
      results.failed = name;
      throw error;
    }
  };
}
