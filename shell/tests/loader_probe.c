/* Loads the web engine with everything it brings and ends at once: built the
 * plain way and with the busiest libraries named first, so that a test can
 * compare where the loader binds each symbol in the two. */
#include <webkit2/webkit2.h>

int main(void) { return webkit_get_major_version() == 0; }
