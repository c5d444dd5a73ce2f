// Placeholder translation unit: lets a library or test target exist before its first
// real source file does.
