@echo off
if "%1"=="/greeting" (echo Hello, %2!) else (echo Hello, World!)
