// app - rvl's wiring: everything the layers below are told at start-up.
//
// The toolkit gets its main-loop hooks and the base strip, the trace-table
// window its strip menu and the panel's room in the window layout, the file
// commands the settings their data sets open with, the engine its report and
// busy hooks and the source of the filter labels. main calls app_install once
// before the front end runs rvl_main.
#pragma once

#include "data/dataset.h"

void app_install();
// The context data sets open with: the defaults with the settings of the
// configuration (import parameters, 2-D colours, default annotation, cell
// size), read afresh at every call.
const DataContext *app_data_context();
