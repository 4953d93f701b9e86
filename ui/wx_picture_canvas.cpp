// Placeholder: the bitmap canvas of the editor pictures is being written.
