/*
 * Generates the program's entry point, which creates and runs SpoolboxApplication.
 */
#include "app/SpoolboxApplication.h"

START_JUCE_APPLICATION (spoolbox::SpoolboxApplication)
