// cfg_main - rvlcfg's start-up, its menu strip and the hooks it installs.
#pragma once

// Installs the toolkit's hooks with rvlcfg's strip; call once before the
// front end runs rvlcfg_main.
void cfgtool_install();
// Runs rvlcfg with its own arguments (host options removed); 0 on every path.
int rvlcfg_main(int argc, char **argv);
