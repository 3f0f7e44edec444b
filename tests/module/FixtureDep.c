/* The libraries the refused module needs, each built with its own FIXTURE_FUNCTION. */
int FIXTURE_FUNCTION(void);
int FIXTURE_FUNCTION(void) { return 1; }
