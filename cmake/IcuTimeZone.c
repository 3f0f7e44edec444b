/* What ICU's host time-zone detection reads in place of glibc's variables (see
   IcuRootCollation.cmake): UTC. Nothing in the modules asks ICU for a time zone. */
static char utc[] = "UTC";
long corvane_icu_timezone = 0;
char* corvane_icu_tzname[2] = {utc, utc};
