object Folder: TForm
  Caption = 'Hello World Setup'
  ClientWidth = 497
  ClientHeight = 360
end
