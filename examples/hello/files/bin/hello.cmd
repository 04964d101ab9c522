@echo off
echo Hello, World!
