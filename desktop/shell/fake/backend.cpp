// Recording backend of the shell, for tests.
