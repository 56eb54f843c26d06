// Compiled against one layer's include root with RVL_PROBE_HEADER naming a
// header: it builds only when the layer may include that header.
#include RVL_PROBE_HEADER

int main() { return 0; }
