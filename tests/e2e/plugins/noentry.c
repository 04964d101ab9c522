/* A library that is no plug-in: it lacks the entry. */
int SomethingElse(void) { return 1; }
