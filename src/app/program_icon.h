#pragma once
// The program's icon (icons/horolan.svg): every window the program opens after this call, the
// main window and each dialog, carries it. Called once, when the toolkit has started.
void UseProgramIcon();
