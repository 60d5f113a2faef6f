#pragma once
// The tick marks of the toolkit's built-in themes (the tree's check boxes) drawn from the ready-
// made bitmaps those themes ship beside their vector images. The themes name the vector image
// first and the bitmap as its fallback; drawing the vector one loads an SVG renderer of several
// megabytes for two tiny icons. At a display scale of 1 the bitmap is the same 16-pixel image;
// on scaled displays and with other themes nothing changes. Call once the toolkit has started,
// before the first window is drawn.
void UseBitmapTickMarks();
