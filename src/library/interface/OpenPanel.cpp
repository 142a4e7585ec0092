/*
 * Gives the abstract panel interface its out-of-line, defaulted virtual destructor.
 */
#include "library/interface/OpenPanel.h"

OpenPanel::~OpenPanel() = default;
